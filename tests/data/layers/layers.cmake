# Two families, the lower of which reaches up into the higher, and a file that no list names.
layer(ui/low ALLOWED ui/low FILES ui/low/low.cpp ui/low/low.h)
layer(ui/top ALLOWED ui/top ui/low FILES ui/top/top.cpp ui/top/top.h)
