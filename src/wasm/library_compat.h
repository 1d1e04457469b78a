// What emscripten's C++ library (LLVM 14) lacks of C++20, included before
// every source of the WebAssembly build.
#pragma once

#include <memory>
#include <type_traits>

#ifndef __cpp_lib_smart_ptr_for_overwrite
namespace std {
template <typename T>
requires(!is_array_v<T>) unique_ptr<T> make_unique_for_overwrite() {
  return unique_ptr<T>(new T);
}
}  // namespace std
#endif
