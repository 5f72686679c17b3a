# orvel_unoptimized_tests(DIR LEVEL): the code of the test programs and their fixtures, in DIR and
# its subfolders, is compiled at LEVEL (-O0 or -Og), placed after the build type's own -O2 or -O3 so
# that it wins; debug information stays as the build type has it. Test code spends its time waiting
# on files, processes and sockets, and the product's libraries it drives keep the build type's
# flags; optimising GoogleTest's and the TOML library's templates in every test program took two to
# three times as long to compile, for nothing the tests measure.
#
# Left as they are: the product (everything outside DIR), the benchmark programs (*_bench, bench_*)
# and the shared test support library they link, whose speed the benchmarks report, and the
# libFuzzer targets (*_fuzz), which their own build optimises for executions per second.
include("${CMAKE_CURRENT_LIST_DIR}/targets.cmake")
function(orvel_unoptimized_tests dir level)
  orvel_targets_under("${dir}" targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" OR t MATCHES "(^bench_|_bench$|_fuzz$)"
       OR t STREQUAL "orvel_testsupport")
      continue()
    endif()
    target_compile_options(${t} PRIVATE ${level})
  endforeach()
endfunction()
