# Writes the MD5 of the agent package the build made into a header (APK, OUT).
file(MD5 ${APK} digest)
set(text "// Generated from the agent package the build made.\n#pragma once\n\ninline constexpr char kAgentPackageDigest[] = \"${digest}\";\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
