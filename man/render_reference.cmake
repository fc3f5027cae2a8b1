# Renders the manual pages as one plain text, REFERENCE.txt (man/CMakeLists.txt):
#   cmake -DGROFF=<groff> -DPAGE_DIR=<folder of the pages> -DPAGES=<page,page,...>
#         -DHEAD=<the text's opening> -DOUTPUT=<REFERENCE.txt> -P render_reference.cmake
# groff lays out each page for a terminal of 78 columns, lines left-adjusted and no word
# hyphenated, so that a message stands in the text as the program prints it, however the
# lines break. grotty's old output marks an italic character, which the pages give to a part
# that varies (a file's name, a number), as "_", backspace, the character; here each run of
# them, a word or a part of one, becomes <the part>; bold stays plain, and a
# bullet, "o" struck over "+", becomes "-". Line ends are CR LF, for Notepad.
string(REPLACE "," ";" pages "${PAGES}")
string(ASCII 8 backspace)
string(ASCII 1 italic_start)  # around each italic character, until the runs are joined
string(ASCII 2 italic_end)
file(READ "${HEAD}" text)
foreach(page IN LISTS pages)
    execute_process(
        COMMAND "${GROFF}" -man -Tascii -P-c -P-b -rHY=0 -ww
                "${CMAKE_CURRENT_LIST_DIR}/left-adjusted.man" "${PAGE_DIR}/${page}.1"
        OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "groff could not render ${page}.1 (status ${result}):\n${warnings}")
    endif()
    string(REGEX REPLACE "_${backspace}([^\n])" "${italic_start}\\1${italic_end}" rendered
           "${rendered}")
    string(REPLACE "${italic_end}${italic_start}" "" rendered "${rendered}")
    string(REPLACE "+${backspace}o" "-" rendered "${rendered}")  # a bullet, o struck over +
    string(REPLACE "${italic_start}" "<" rendered "${rendered}")
    string(REPLACE "${italic_end}" ">" rendered "${rendered}")
    if(rendered MATCHES "${backspace}")
        message(FATAL_ERROR "${page}.1 renders with overstruck characters left in it")
    endif()
    string(STRIP "${rendered}" rendered)
    string(APPEND text "\n\n\n${rendered}\n")
endforeach()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
