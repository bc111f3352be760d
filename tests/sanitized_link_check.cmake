# Fails the link of a program that runs the movie tests with the sanitizers if the plain kit
# archive gave it any member: the kit must come whole from the sanitized copy.
# Inputs: LINK_MAP (the linker's map of the program), ARCHIVE (the plain kit archive's file name),
# OBJECTS (a part of the path of the sanitized copy's objects).
file(READ "${LINK_MAP}" map)
string(FIND "${map}" "${ARCHIVE}(" plain)
string(FIND "${map}" "${OBJECTS}" sanitized)
if(NOT plain EQUAL -1)
  string(SUBSTRING "${map}" ${plain} 120 member)
  message(FATAL_ERROR "${LINK_MAP}: the plain kit is linked (${member}...); "
    "the program must take the whole kit from its sanitized copy")
endif()
if(sanitized EQUAL -1)
  message(FATAL_ERROR "${LINK_MAP}: no object of the sanitized kit is linked")
endif()
