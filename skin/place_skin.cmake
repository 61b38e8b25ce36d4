# Places the skin beside the programs: SOURCE/ (layouts, images) as DEST/skin/ and
# SOURCE/pcskin/ (the web pages) as DEST/pcskin/. Files removed from the source go too.
# cmake -DSOURCE=<repo>/skin -DDEST=<program folder> -DSTAMP=<file> -P place_skin.cmake
file(REMOVE_RECURSE ${DEST}/skin ${DEST}/pcskin)
file(COPY ${SOURCE}/ DESTINATION ${DEST}/skin
     PATTERN pcskin EXCLUDE PATTERN tools EXCLUDE PATTERN "*.cmake" EXCLUDE)
if(EXISTS ${SOURCE}/pcskin)
  file(COPY ${SOURCE}/pcskin DESTINATION ${DEST})
endif()
file(TOUCH ${STAMP})
