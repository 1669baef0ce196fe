# Lays out a volume of the upgrade distribution from the example's: every
# file but those the newer build has of its own; programs are linked where
# the file system allows it.
#   cmake -DFROM=<volume> -DTO=<volume> -DOWN=<a,b,...> -DSTAMP=<file> -P layout.cmake
cmake_policy(SET CMP0057 NEW)
string(REPLACE "," ";" own "${OWN}")
file(GLOB_RECURSE files RELATIVE "${FROM}" "${FROM}/*")
foreach(file ${files})
  if(file IN_LIST own)
    continue()
  endif()
  get_filename_component(folder "${TO}/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(REMOVE "${TO}/${file}")
  if(file MATCHES "\\.exe$")
    file(CREATE_LINK "${FROM}/${file}" "${TO}/${file}" COPY_ON_ERROR)
  else()
    file(COPY_FILE "${FROM}/${file}" "${TO}/${file}")
  endif()
endforeach()
file(TOUCH "${STAMP}")
