// Precompiled header, added last on Windows. The Windows headers that Asio brings in define
// `near` and `far` as empty macros, left over from 16-bit code, which would silently erase
// those names wherever the project uses them; they go here, once, before any of our code.
#pragma once

#undef near
#undef far
