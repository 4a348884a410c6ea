# Writes OUT with the path, size and time of every file under DIR (the bundler's .vite folder
# aside), touching OUT only when that listing changed. Files may come and go between builds.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(FILTER files EXCLUDE REGEX "^\\.vite/")
list(SORT files)
set(listing "")
foreach(f IN LISTS files)
  file(SIZE "${DIR}/${f}" size)
  file(TIMESTAMP "${DIR}/${f}" time "%Y-%m-%dT%H:%M:%S" UTC)
  string(APPEND listing "${f} ${size} ${time}\n")
endforeach()
file(WRITE "${OUT}.tmp" "${listing}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
