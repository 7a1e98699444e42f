# One INTERFACE target carries the language level, warnings and Qt safety defines.
# Every target of the project links it.
add_library(tovra_common INTERFACE)
target_compile_features(tovra_common INTERFACE cxx_std_20)
target_compile_options(tovra_common INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wno-missing-field-initializers
  # QCoro's awaitables trip this gcc 12 false positive on every co_await.
  -Wno-mismatched-new-delete)
target_compile_definitions(tovra_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060400)

option(TOVRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TOVRA_SANITIZE)
  target_compile_options(tovra_common INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tovra_common INTERFACE -fsanitize=address,undefined)
endif()

option(TOVRA_FUZZ "Build the libFuzzer targets of tests/fuzz (clang), with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TOVRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TOVRA_FUZZ needs clang (cmake --preset fuzz)")
  endif()
  # clang 14 cannot emit the function sanitizer's prologue data for a coroutine's split
  # functions ("Cannot represent a difference across sections"); the rest of UBSan stays on.
  target_compile_options(tovra_common INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  target_link_options(tovra_common INTERFACE -fsanitize=address,undefined -fno-sanitize=function)
endif()
