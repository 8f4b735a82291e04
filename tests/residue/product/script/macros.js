// macros
