# Checks that ui/translations/vex_en.ts translates every text of the sources: lupdate is run
# over ui/ into a copy of the file, and any message it leaves unfinished (a text with no
# translation, or one new in the sources) or marks vanished (gone from the sources) fails.
# Run with -DLUPDATE=<lupdate> -DSOURCE_DIR=<repository> -DTS_FILE=<.ts> -DWORK_DIR=<folder>.
file(MAKE_DIRECTORY ${WORK_DIR})
set(copy ${WORK_DIR}/translations_check.ts)
file(COPY_FILE ${TS_FILE} ${copy})
execute_process(
  COMMAND ${LUPDATE} ${SOURCE_DIR}/ui -I ${SOURCE_DIR} -ts ${copy} -locations none
          -source-language zh_CN -target-language en_US
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed:\n${output}")
endif()
file(READ ${copy} text)
string(REGEX MATCHALL
  "<source>[^<]*</source>[ \n]*<translation type=\"(unfinished|vanished|obsolete)\""
  untranslated "${text}")
if(untranslated)
  string(REPLACE ";" "\n" untranslated "${untranslated}")
  message(FATAL_ERROR "${TS_FILE} is not up to date with the sources:\n${untranslated}")
endif()
