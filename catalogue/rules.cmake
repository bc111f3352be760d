# The catalogue's rows live in messages.tsv; a small tool built first turns them into C++.
add_executable(make_message_rows ${CMAKE_CURRENT_LIST_DIR}/make_message_rows.cc)

set(KUVO_MESSAGE_TABLE ${CMAKE_CURRENT_LIST_DIR}/messages.tsv)
set(KUVO_MESSAGE_ROWS ${CMAKE_BINARY_DIR}/generated/catalogue/message_rows.cpp)
add_custom_command(
  OUTPUT ${KUVO_MESSAGE_ROWS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/catalogue
  COMMAND make_message_rows ${KUVO_MESSAGE_TABLE} ${KUVO_MESSAGE_ROWS}
  DEPENDS make_message_rows ${KUVO_MESSAGE_TABLE}
  COMMENT "Generating the message catalogue's rows"
  VERBATIM)
target_sources(base PRIVATE ${KUVO_MESSAGE_ROWS})
