# renderhost, the renderer test host of the runnable tree (tests and the Vulkan benchmark).
set(lf_renderhost_dir ${PROJECT_SOURCE_DIR}/tests/renderer)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
add_executable(renderhost ${lf_renderhost_dir}/renderhost/renderhost.cpp ${lf_renderhost_dir}/renderhost/host_jpeg.cpp
  ${lf_renderhost_dir}/ref_host.cpp ${lf_renderhost_dir}/vk_host.cpp ${PROJECT_SOURCE_DIR}/tests/support/engine_fixture.cpp)
target_include_directories(renderhost PRIVATE ${PROJECT_SOURCE_DIR} ${lf_renderhost_dir} ${PROJECT_SOURCE_DIR}/tests/support
  ${lf_renderhost_dir}/renderhost)
target_link_libraries(renderhost PRIVATE lf_engine_client lf_platform_sdl PkgConfig::X11 PkgConfig::JPEG)
set_target_properties(renderhost PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${LF_RUNTIME_DIR})
if(TARGET Lumenforge_null_x86_64)
  add_dependencies(renderhost Lumenforge_null_x86_64)
endif()
add_dependencies(renderhost Lumenforge_vulkan_x86_64 Lumenforge_opengl_x86_64 sample_game)
