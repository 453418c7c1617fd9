# The benchmark's floor program, carrying the same payload as fenu-src, with
# ISA-L's inflater beside zlib's where the build links it.
add_executable(fenu-floor bench/floor.cc)
target_link_libraries(fenu-floor PRIVATE fenu-payload ${FENU_ZLIB})
if(FENU_INFLATER STREQUAL "isal")
  target_link_libraries(fenu-floor PRIVATE fenu-isal-lib)
  target_compile_definitions(fenu-floor PRIVATE FENU_FLOOR_ISAL=1)
endif()
target_link_options(fenu-floor PRIVATE ${FENU_STATIC_LINK})
fenu_embed_payload(fenu-floor "${FENU_PAYLOAD_FILE}")
set_target_properties(fenu-floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")

# `cmake --build BUILD --target bench` runs the whole benchmark, working in
# BUILD/bench (it builds fenu-src and the floor for each tree it generates).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The trees' builds take ISA-L's source from this one.
set(fenu_bench_isal "")
if(FENU_INFLATER STREQUAL "isal")
  set(fenu_bench_isal --isal-source "${FENU_ISAL_SOURCE_DIR}")
endif()
add_custom_target(bench
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/bench/bench.py" --work "${PROJECT_BINARY_DIR}/bench"
          ${fenu_bench_isal}
  USES_TERMINAL VERBATIM)
