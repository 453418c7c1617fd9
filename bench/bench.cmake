# The benchmark's floor program, carrying the same payload as fenu-src.
add_executable(fenu-floor bench/floor.cc)
target_link_libraries(fenu-floor PRIVATE fenu-payload ${FENU_ZLIB})
target_link_options(fenu-floor PRIVATE ${FENU_STATIC_LINK})
fenu_embed_payload(fenu-floor "${FENU_PAYLOAD_FILE}")
set_target_properties(fenu-floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
