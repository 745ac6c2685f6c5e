/* VERNOVB.DLL: a library without resources. */
int vernovbPresent(void);
int vernovbPresent(void) { return 1; }
