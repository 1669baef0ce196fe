# Places a built program in a distribution folder under its Windows name:
# a hard link where the file system allows one, else a copy.
#   cmake -DFROM=<file> -DTO=<file> -P place.cmake
get_filename_component(folder "${TO}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(REMOVE "${TO}")
file(CREATE_LINK "${FROM}" "${TO}" COPY_ON_ERROR)
