# cmake -DVXRC=... -DSOURCE=... -DHEADER=... -P names.cmake: vxrc names the
# messages of SOURCE as the rule says.
execute_process(COMMAND ${VXRC} --messages-header ${HEADER} ${SOURCE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "vxrc failed")
endif()
file(READ ${HEADER} header)
foreach(line "VX_MSG_FIRST = 10," "VX_MSG_LAST = 15," "VX_MSG_CHOSEN_NAME = 15,"
             "VX_MSG_SOME_WORDS_THAT_NAME_NOTHING = VX_MSG_CHOSEN_NAME," "VX_MSG_OUT_OF_MEMORY = 10,"
             "VX_MSG_ATTEMPT_WAS_MADE_TO_SET_INDEX = 11," "VX_MSG_ATTEMPT_WAS_MADE_TO_SET_PALETTE = 12,"
             "VX_MSG_CANNOT_SET_MODE_ITS_INVALID = 13," "VX_MSG_ERROR = 14,")
  string(FIND "${header}" "  ${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing: ${line}\n${header}")
  endif()
endforeach()
