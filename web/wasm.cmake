# The WebAssembly module of the library (preset "wasm"): kpx.js and
# kpx.wasm, beside a copy of the page, in ${CMAKE_BINARY_DIR}/web, which
# any static server can serve as it is.
set(kpx_exports kpx_status_text kpx_version kpx_session_new kpx_session_free kpx_set_file
                kpx_set_pixels kpx_remove_file kpx_get_file kpx_run kpx_stdout kpx_stderr
                kpx_written_count kpx_written_name kpx_view malloc free)
list(TRANSFORM kpx_exports PREPEND "'_")
list(TRANSFORM kpx_exports APPEND "'")
list(JOIN kpx_exports "," kpx_export_list)

add_executable(kpx_wasm ${CMAKE_SOURCE_DIR}/src/kpx_api.cpp
                        ${CMAKE_SOURCE_DIR}/src/wasm/no_picture_libraries.cpp)
target_include_directories(kpx_wasm PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(kpx_wasm PRIVATE kpx_app)
set_target_properties(kpx_wasm PROPERTIES OUTPUT_NAME kpx SUFFIX .js
                                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/web)
target_link_options(kpx_wasm PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createKpx -sENVIRONMENT=web,worker -sALLOW_MEMORY_GROWTH=1
  -sFILESYSTEM=0 "-sEXPORTED_FUNCTIONS=[${kpx_export_list}]"
  "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString','stringToUTF8','lengthBytesUTF8']")

set(kpx_page_outputs)
foreach(page_file index.html kpx-web.js kpx-web.css)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/web/${page_file}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${page_file} ${CMAKE_BINARY_DIR}/web/
    DEPENDS ${CMAKE_SOURCE_DIR}/web/${page_file})
  list(APPEND kpx_page_outputs ${CMAKE_BINARY_DIR}/web/${page_file})
endforeach()
add_custom_target(kpx_page ALL DEPENDS ${kpx_page_outputs})
