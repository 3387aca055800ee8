# Fails the build when the grammar's conflicts are not exactly the known ones:
# 4 shift/reduce and 2 reduce/reduce, all in the two states entered by
# shifting `error` after a node list and inside an attribute list. (A
# deterministic bison parser cannot declare expected reduce/reduce
# conflicts, so the count is checked on bison's report instead.)
file(STRINGS "${REPORT}" lines REGEX "^State [0-9]+ conflicts:")
set(sr 0)
set(rr 0)
list(LENGTH lines states)
foreach(line IN LISTS lines)
  if(line MATCHES "([0-9]+) shift/reduce")
    math(EXPR sr "${sr} + ${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "([0-9]+) reduce/reduce")
    math(EXPR rr "${rr} + ${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT sr EQUAL 4 OR NOT rr EQUAL 2 OR NOT states EQUAL 2)
  message(FATAL_ERROR "dot grammar: ${sr} shift/reduce and ${rr} reduce/reduce conflicts in ${states} states; expected 4 and 2 in 2")
endif()
file(WRITE "${STAMP}" "ok\n")
