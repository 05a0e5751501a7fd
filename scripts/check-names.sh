#!/usr/bin/env bash
# File-local helpers (free functions in an anonymous namespace) are named like
# every other function of the program: PascalCase, as in LoadMemoFile. Prints
# each one that is not and exits 1; run by the test suite. Formatting itself is
# checked against .clang-format by the same suite.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | while read -r file; do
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
    ' "$file" || echo x
done | awk '/^x$/ { bad = 1; next } { print } END { exit bad }'
