/* Protocol matchmaking: which personality class a container gets for a
 * protocol, and which technology class that personality drives.
 *
 * The table lives in the registry store under HKEY_CLASSES_ROOT:
 *   VEXO\Protocols\<protocol>                 default value: the default personality
 *   VEXO\Protocols\<protocol>\<personality>   default value: its technology class
 * and is imported from, and exported to, an initialization file:
 *   [Protocols]  total=N, Protocol0 .. Protocol<N-1> = protocol names
 *   [Protocol<i>] default=<personality>, total=M,
 *                 Personality0 .. Personality<M-1> = personality names,
 *                 <personality>=<technology class>
 * Names are at most 31 characters (longer ones are cut when read); a name
 * that is empty or holds a backslash names no key and is skipped. A file name
 * without a directory is a file of the Windows directory.
 */
#ifndef VEXO_MATCH_H
#define VEXO_MATCH_H

#include <vexo/kernel.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { MATCH_MAX_NAME = 31 };

/* Imports the file into the registry, adding and overwriting, in one
 * transaction: whole or not at all. 1 when the keys VEXO and VEXO\Protocols
 * could be opened or created, the file could be read (a missing file reads
 * as empty) and every write succeeded; 0 otherwise, with nothing imported. */
VX_EXPORT int32_t MatchInit(const char* iniFileName) VX_NOEXCEPT;
/* A new personality module of the protocol's default personality (null or
 * empty `personalityName`) or of the one named, told its technology class
 * (setTMName); null when the table has no such entry or the object cannot be
 * created. */
VX_EXPORT ObjectRecord* MatchMake(ObjectRecord** errorSlot, const char* protocolName,
                                  const char* personalityName) VX_NOEXCEPT;
/* Shows the message box "Attempt to call MatchTerm", then writes the
 * registry table into the file. Always 0. */
VX_EXPORT int32_t MatchTerm(const char* iniFileName) VX_NOEXCEPT;

/* MatchTerm without its message box, for tools: 1 when every entry was
 * written, 0 when the table cannot be read or a write fails (into the
 * registry store's own file, under any name, no write is made). */
VX_EXPORT int32_t MatchExport(const char* iniFileName) VX_NOEXCEPT;

/* The registry table, for tools: `visit` is called for each protocol in
 * registry order with its default personality ("" when it has none) and a
 * null personality, then for each of its personalities with its technology
 * class. Returns the number of protocols, or -1 when the table cannot be
 * read. */
typedef void (*MatchVisitor)(void* context, const char* protocol, const char* defaultPersonality,
                             const char* personality, const char* technology);
VX_EXPORT int32_t MatchEnum(MatchVisitor visit, void* context) VX_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
