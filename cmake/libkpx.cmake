# libkpx: src/kpx_api.cpp and the objects of every module in one archive,
# so that a program links one library (and the picture libraries).
set(kpx_module_objects)
foreach(module app convert render disk preview input apple2 palette core)
  list(APPEND kpx_module_objects $<TARGET_OBJECTS:kpx_${module}>)
endforeach()
add_library(libkpx STATIC ${CMAKE_SOURCE_DIR}/src/kpx_api.cpp ${kpx_module_objects})
set_target_properties(libkpx PROPERTIES OUTPUT_NAME kpx PUBLIC_HEADER ${CMAKE_SOURCE_DIR}/include/kpx.h)
target_include_directories(libkpx PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>)
set(KPX_LINK_LIBRARIES ${KPX_PNG_LIBRARY} ${KPX_ZLIB_LIBRARY} ${KPX_JPEG_LIBRARY} ${KPX_GIF_LIBRARY}
                       stdc++ m)
# A library built with the sanitizers needs their runtime in the program.
set(KPX_LINK_OPTIONS "")
if(KPX_SANITIZE)
  set(KPX_LINK_OPTIONS -fsanitize=address,undefined)
endif()
target_link_libraries(libkpx INTERFACE ${KPX_LINK_LIBRARIES})

install(TARGETS libkpx ARCHIVE DESTINATION lib PUBLIC_HEADER DESTINATION include)
include(CMakePackageConfigHelpers)
configure_file(${CMAKE_SOURCE_DIR}/cmake/kpxConfig.cmake.in
               ${CMAKE_BINARY_DIR}/kpxConfig.cmake @ONLY)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kpxConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kpxConfig.cmake ${CMAKE_BINARY_DIR}/kpxConfigVersion.cmake
        DESTINATION lib/cmake/kpx)
list(JOIN KPX_LINK_OPTIONS " " KPX_PC_LINK_OPTIONS)
configure_file(${CMAKE_SOURCE_DIR}/cmake/kpx.pc.in ${CMAKE_BINARY_DIR}/kpx.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kpx.pc DESTINATION lib/pkgconfig)

if(KPX_BUILD_TESTS)
  add_executable(kpx_api_tests ${CMAKE_SOURCE_DIR}/src/kpx_api_test.cpp)
  target_link_libraries(kpx_api_tests PRIVATE libkpx kpx_testing GTest::gtest_main)
  gtest_discover_tests(kpx_api_tests DISCOVERY_TIMEOUT 60)
  # Installs into a fresh prefix and builds a C program against it, through
  # the CMake package and through pkg-config.
  add_test(NAME library_install
           COMMAND ${CMAKE_SOURCE_DIR}/tests/library/install_test.sh ${CMAKE_BINARY_DIR}
                   ${CMAKE_SOURCE_DIR} $<TARGET_FILE:kpx>)
endif()
