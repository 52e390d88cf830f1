# Run as a script (cmake -D TOOLCHAIN=FILE -P month_toolchain.cmake), it
# prints the C++ compiler that the toolchain file FILE builds with, as the
# build will look it up on PATH, and on a second line the machine that the
# packages built with it are named for: packaging/make-release checks both
# before it builds anything.
include(${TOOLCHAIN})
include(${CMAKE_CURRENT_LIST_DIR}/../modules/month_machine.cmake)
month_machine_name(machine)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${CMAKE_CXX_COMPILER}")
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${machine}")
