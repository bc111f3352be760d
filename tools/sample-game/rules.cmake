# The sample game: the tool writes its data into <build>/sample/Data and the runtime is copied
# beside it, as a game ships. Every build writes it (sample_game_files); scripts/run asks for
# sample_game, which nothing else depends on, so that it is listed among the primary targets.
set(KUVO_SAMPLE_FOLDER ${CMAKE_BINARY_DIR}/sample)
add_custom_target(sample_game_files ALL
  COMMAND sample-game ${KUVO_SAMPLE_FOLDER}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Game> ${KUVO_SAMPLE_FOLDER}/Game
  DEPENDS sample-game Game
  COMMENT "Writing the sample game into ${KUVO_SAMPLE_FOLDER}"
  VERBATIM)
add_custom_target(sample_game)
add_dependencies(sample_game sample_game_files)
