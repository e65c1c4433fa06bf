# se_add_module(NAME SOURCES src... [LIBS lib...])
# One plug-in library per deliverable: NAME.so / NAME.dll in the build's modules folder,
# exporting getModuleProperties and makeModule and nothing else.
function(se_add_module NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${NAME} MODULE ${ARG_SOURCES})
  set_target_properties(${NAME} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${SE_MODULE_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${SE_MODULE_DIR})
  target_link_libraries(${NAME} PRIVATE sekit seplatform ${ARG_LIBS})
  if(WIN32)
    target_link_options(${NAME} PRIVATE -static-libgcc -static-libstdc++ -static
      -Wl,--kill-at ${PROJECT_SOURCE_DIR}/host/exports.def)
  else()
    target_link_options(${NAME} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/host/exports.map -Wl,--no-undefined)
    set_target_properties(${NAME} PROPERTIES BUILD_RPATH "$ORIGIN/../platform")
  endif()
  set_property(GLOBAL APPEND PROPERTY SE_MODULES ${NAME})
endfunction()

# se_add_test(NAME SOURCES src... [LIBS lib...])
# A GoogleTest executable that drives the built module libraries through the stand-in host.
function(se_add_test NAME)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE GTest::gtest_main GTest::gmock plughost_lib ${ARG_LIBS})
  get_property(se_modules GLOBAL PROPERTY SE_MODULES)
  if(se_modules)
    add_dependencies(${NAME} ${se_modules})
  endif()
  gtest_discover_tests(${NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PLUGHOST_MODULE_DIR=${SE_MODULE_DIR}")
endfunction()
