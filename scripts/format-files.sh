# The C++ sources that the format scripts cover, NUL-separated: tracked files
# in a git checkout, else every source below the folders (build trees and
# generated files excluded).
kzr_format_files() {
  local root="$1"
  if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -C "$root" ls-files -z -- '*.h' '*.hpp' '*.cpp' '*.cc' | while IFS= read -r -d '' f; do
      printf '%s\0' "$root/$f"
    done
  else
    find "$root" \( -name 'build*' -o -name '.git' -o -name 'test-home' \) -prune -o \
      -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0
  fi
}
