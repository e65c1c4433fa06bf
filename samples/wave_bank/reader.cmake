# The WAV reader and sample conversion of the sample bank, as a library of their own so
# the tests and benchmarks use exactly what the module compiles in.
add_library(wave_reader STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wave_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sample_conversion.cpp)
target_include_directories(wave_reader PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(wave_reader PUBLIC sample_link platform)
