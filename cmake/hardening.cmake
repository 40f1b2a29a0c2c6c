# The flags Debian builds its packages with (dpkg-buildflags with
# hardening=+all), for every build: checked buffer and format functions,
# a strong stack protector, a position-independent program, and relocations
# made read-only once resolved at start (BIND_NOW).
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)
# The checked functions need the optimiser, and the sanitizers check the
# same calls themselves.
if(NOT FENESTRIX_SANITIZE AND NOT FENESTRIX_FUZZ)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
