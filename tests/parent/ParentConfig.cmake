include(CMakeFindDependencyMacro)
find_dependency(CorvNotif 9.11 CONFIG)
include(${CMAKE_CURRENT_LIST_DIR}/ParentTargets.cmake)
