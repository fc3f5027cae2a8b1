# Runs the built-in sample from a clean folder, printing each command as a user
# would type it and what it prints, then the files it wrote.
#   -DSAMPLE_DIR=... -DMAKE_SAMPLE=... -DKORVEX=... -DTALBEN=... -DSHP2BMP=...
file(REMOVE_RECURSE "${SAMPLE_DIR}")
file(MAKE_DIRECTORY "${SAMPLE_DIR}")

function(run_step)
    cmake_parse_arguments(STEP "" "SHOWN" "COMMAND" ${ARGN})
    message("$ ${STEP_SHOWN}")
    execute_process(COMMAND ${STEP_COMMAND} WORKING_DIRECTORY "${SAMPLE_DIR}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT out STREQUAL "")
        message("${out}")
    endif()
    message("(exit status ${status})\n")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "sample step failed: ${STEP_SHOWN}")
    endif()
endfunction()

message("Sample folder: ${SAMPLE_DIR}\n")
run_step(SHOWN "make_sample" COMMAND "${MAKE_SAMPLE}")
run_step(SHOWN "korvex m45.txt 45" COMMAND "${KORVEX}" m45.txt 45)
run_step(SHOWN "talben map4511" COMMAND "${TALBEN}" map4511)
run_step(SHOWN "shp2bmp map4511" COMMAND "${SHP2BMP}" map4511)

message("Files in ${SAMPLE_DIR}:")
file(GLOB files RELATIVE "${SAMPLE_DIR}" "${SAMPLE_DIR}/*")
list(SORT files)
foreach(f IN LISTS files)
    file(SIZE "${SAMPLE_DIR}/${f}" size)
    string(LENGTH "${size}" len)
    math(EXPR pad "10 - ${len}")
    string(REPEAT " " ${pad} spaces)
    message("${spaces}${size}  ${f}")
endforeach()
