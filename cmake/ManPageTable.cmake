# cmake -DPAGE=in.scd -DTABLE=table.scd -DOUT=out.scd -P ManPageTable.cmake: the man page with the
# table the build wrote put in the place of its @EXIT_STATUSES@ line.
file(READ ${PAGE} page)
file(READ ${TABLE} table)
string(FIND "${page}" "@EXIT_STATUSES@\n" at)
if(at LESS 0)
  message(FATAL_ERROR "${PAGE} has no @EXIT_STATUSES@ line")
endif()
string(REPLACE "@EXIT_STATUSES@\n" "${table}" page "${page}")
file(WRITE ${OUT}.new "${page}")
file(RENAME ${OUT}.new ${OUT})
