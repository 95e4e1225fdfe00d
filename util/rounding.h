// rounding.h - whole numbers from doubles as the C library's lround and
// nearbyint give them, without its math library: loading libm.so.6 cost
// every start of a program some 0.1 ms, for five calls that are a few
// instructions each.
#pragma once

// Halves away from zero, as lround; a value outside long's range, or no
// number, gives what lround gives on this machine.
long RoundHalfAway(double x);
// Halves to the even neighbour, as nearbyint in the default rounding mode.
double RoundHalfEven(double x);
