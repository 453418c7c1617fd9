# The benchmark's floor program, carrying the same payload as fenu-src.
add_executable(fenu-floor bench/floor.cc)
target_link_libraries(fenu-floor PRIVATE fenu-payload ${FENU_ZLIB})
target_link_options(fenu-floor PRIVATE ${FENU_STATIC_LINK})
fenu_embed_payload(fenu-floor "${FENU_PAYLOAD_FILE}")
set_target_properties(fenu-floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")

# `cmake --build BUILD --target bench` runs the whole benchmark, working in
# BUILD/bench (it builds fenu-src and the floor for each tree it generates).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_target(bench
  COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/bench/bench.py" --work "${PROJECT_BINARY_DIR}/bench"
  USES_TERMINAL VERBATIM)
