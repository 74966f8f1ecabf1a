#!/bin/sh
# The runtime libraries that README.md lists for the installed library against the built one:
# the same set as objdump's NEEDED entries, and each library's file in the Debian package the
# README names (checked where dpkg is there).
# usage: check_runtime_libraries.sh README LIBRARY
set -eu
readme=$1 library=$2
# The rows of the table whose header starts "| runtime library |", up to the blank line after it.
rows=$(sed -n '/^| runtime library |/,/^$/p' "$readme" | grep '^| `')
needed=$(objdump -p "$library" | awk '$1 == "NEEDED" {print $2}' | sort)
listed=$(printf '%s\n' "$rows" | cut -d'|' -f2 | tr ',' '\n' | tr -d ' `' | grep . | sort)
if [ "$needed" != "$listed" ]; then
  echo "objdump -p names:"; echo "$needed"
  echo "README.md lists:"; echo "$listed"
  exit 1
fi
command -v dpkg > /dev/null || { echo "no dpkg: packages not checked"; exit 0; }
# Each library's path as ldd gives it ("name => path (address)", or "path (address)" for the
# loader); with the merged /usr, dpkg knows a file by the one of its two paths its package names,
# so both are asked, in one call (each call reads the whole package database).
resolved=$(ldd "$library")
paths=$(printf '%s\n' "$needed" | while read -r lib; do
  printf '%s\n' "$resolved" | awk -v l="/$lib" '"/" $1 == l {print $3} substr($1, length($1) - length(l) + 1) == l {print $1}'
done)
candidates=$(printf '%s\n' "$paths" | sed -e 'p' -e 's|^/usr/|/|;t' -e 's|^/|/usr/|')
owners=$(dpkg -S $candidates 2> /dev/null || true)
printf '%s\n' "$rows" | while IFS='|' read -r _ libraries package _; do
  package=$(echo "$package" | tr -d ' `')
  for lib in $(echo "$libraries" | tr ',' ' ' | tr -d '`'); do
    owner=$(printf '%s\n' "$owners" |
      awk -F': ' -v l="/$lib" 'substr($2, length($2) - length(l) + 1) == l {print $1; exit}')
    owner=${owner%%:*}
    if [ "$owner" != "$package" ]; then
      echo "$lib comes with '$owner', not $package"
      exit 1
    fi
  done
done
echo "runtime libraries as README.md lists them"
