# Run as a script (cmake -D TOOLCHAIN=FILE -P month_compiler.cmake), it
# prints the C++ compiler that the toolchain file FILE builds with, as
# the build will look it up on PATH: packaging/make-release checks it
# before it builds anything.
include(${TOOLCHAIN})
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${CMAKE_CXX_COMPILER}")
