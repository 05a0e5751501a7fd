#!/usr/bin/env bash
# The sources follow the project's style; run by the test suite.
#   check-style.sh format   every C++ file is as clang-format makes it (.clang-format)
#   check-style.sh names    file-local helpers (free functions in an anonymous
#                           namespace) are named like every other function of the
#                           program: PascalCase, as in LoadMemoFile
#   check-style.sh includes every include of the project's own headers names
#                           them from the source root ("store/memostore.h"), so
#                           the layered include paths of the build decide what a
#                           file may see: a path with ".." or one found beside
#                           the including file would slip past them
# Prints each offence and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"

sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files '*.cpp' '*.h'
    else
        find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||'
    fi
}

status=0
if [ "$what" = format ] || [ "$what" = all ]; then
    if ! sources | xargs clang-format --dry-run --Werror; then
        status=1
    fi
fi
if [ "$what" = names ] || [ "$what" = all ]; then
    if ! sources | while read -r file; do
        awk -v file="$file" '
            /^namespace \{/ { local = 1; next }
            local && /^\} \/\/ namespace$/ { local = 0; next }
            !local { next }
            /^[A-Za-z_]/ && !/;[[:space:]]*$/ && !/^(class|struct|enum|union|using|typedef|namespace|template|extern|static_assert|return)\b/ {
                line = $0
                # Template arguments may hold "(" of their own: function<void()>.
                while (gsub(/<[^<>]*>/, "", line) > 0) { }
                if (match(line, /[A-Za-z_][A-Za-z0-9_]*\(/) == 0) { next }
                before = substr(line, 1, RSTART - 1)
                name = substr(line, RSTART, RLENGTH - 1)
                if (before ~ /=/ || before ~ /::$/ || before == "" || name ~ /^operator/) { next }
                if (name !~ /^[A-Z]/) { printf "%s:%d: file-local helper %s is not PascalCase\n", file, NR, name; bad = 1 }
            }
            END { exit bad }
        ' "$file" || echo offence
    done | awk '/^offence$/ { bad = 1; next } { print } END { exit bad }'; then
        status=1
    fi
fi
if [ "$what" = includes ] || [ "$what" = all ]; then
    folders='^(text|platform|store|formats|commands|import|ui|app|tests|fuzz|bench)/'
    offences=$(sources | while read -r file; do
        grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r hit; do
            path=$(printf '%s\n' "$hit" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
            # The fuzz targets and benchmarks are built on their own and include their own helpers by name.
            case "$file" in fuzz/* | bench/*) [[ "$path" == */* ]] || continue ;; esac
            if [[ "$path" == *..* ]] || ! [[ "$path" =~ $folders ]]; then
                echo "$file:${hit%%:*}: include \"$path\" is not named from the source root"
            fi
        done
    done)
    if [ -n "$offences" ]; then
        printf '%s\n' "$offences"
        status=1
    fi
fi
exit "$status"
