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
printf '%s\n' "$rows" | while IFS='|' read -r _ libraries package _; do
  package=$(echo "$package" | tr -d ' `')
  for lib in $(echo "$libraries" | tr ',' ' ' | tr -d '`'); do
    # ldd gives "name => path (address)", or "path (address)" for the loader.
    path=$(ldd "$library" | awk -v l="$lib" '$1 == l {print $3} $1 ~ ("/" l "$") {print $1}')
    # With the merged /usr, dpkg knows a file by the one of its two paths its package names.
    owner=
    for candidate in "$path" "/usr$path" "${path#/usr}"; do
      owner=$(dpkg -S "$candidate" 2> /dev/null) && break
    done
    owner=${owner%%:*}
    if [ "$owner" != "$package" ]; then
      echo "$lib ($path) comes with $owner, not $package"
      exit 1
    fi
  done
done
echo "runtime libraries as README.md lists them"
