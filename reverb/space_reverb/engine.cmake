# Reverb engine and stored tunings, linked into the space_reverb module and its tests.
add_library(space_reverb_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/reverb_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunings.cpp)
target_include_directories(space_reverb_engine PUBLIC ${PROJECT_SOURCE_DIR})
set_target_properties(space_reverb_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)
