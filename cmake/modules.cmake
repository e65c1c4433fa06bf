# add_module_library(NAME SOURCES src... [LIBS lib...])
# One plug-in library per deliverable: NAME.so / NAME.dll in the build's modules folder,
# exporting getModuleProperties and makeModule and nothing else.
function(add_module_library NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${NAME} MODULE ${ARG_SOURCES})
  set_target_properties(${NAME} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${MODULE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${MODULE_DIR})
  target_link_libraries(${NAME} PRIVATE kit platform ${ARG_LIBS})
  if(WIN32)
    target_link_options(${NAME} PRIVATE -static-libgcc -static-libstdc++ -static
      -Wl,--kill-at ${PROJECT_SOURCE_DIR}/host/exports.def)
  else()
    target_link_options(${NAME} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/host/exports.map -Wl,--no-undefined
      # clock() as the Windows runtime gives it (platform/win_clock.h), and a calendar
      # time that follows the system time a test fixes (platform/test_time.h).
      -Wl,--wrap=clock -Wl,--wrap=time)
    set_target_properties(${NAME} PROPERTIES BUILD_RPATH "$ORIGIN/../platform")
  endif()
  set_property(GLOBAL APPEND PROPERTY MODULE_TARGETS ${NAME})
endfunction()

# add_module_test(NAME SOURCES src... [LIBS lib...])
# A GoogleTest executable that drives the built module libraries through the stand-in host.
function(add_module_test NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE GTest::gtest_main GTest::gmock plughost_lib ${ARG_LIBS})
  get_property(module_targets GLOBAL PROPERTY MODULE_TARGETS)
  if(module_targets)
    add_dependencies(${NAME} ${module_targets})
  endif()
  gtest_discover_tests(${NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PLUGHOST_MODULE_DIR=${MODULE_DIR}")
endfunction()
