#!/bin/sh
# scripts/format.sh --check where git is missing, as in a fresh root: it checks the sources all the same, so that
# a misformatted one fails it. Run with the source tree as its argument.
set -eu
source_tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every command of PATH but git.
mkdir "$work/bin"
old_ifs=$IFS
IFS=:
for folder in $PATH; do
    for command in "$folder"/*; do
        name=${command##*/}
        [ -f "$command" ] && [ -x "$command" ] || continue
        [ "$name" = git ] || [ -e "$work/bin/$name" ] || ln -s "$command" "$work/bin/$name"
    done
done
IFS=$old_ifs

tree=$work/tree
for folder in bench examples fuzz include scripts sim src tests; do
    mkdir -p "$tree/$folder"
done
cp "$source_tree/scripts/format.sh" "$tree/scripts/"
cp "$source_tree/.clang-format" "$tree/"
printf 'int answer() {\nreturn 42;\n}\n' >"$tree/src/Answer.cpp"
clang-format -i "$tree/src/Answer.cpp"

check() { PATH=$work/bin bash "$tree/scripts/format.sh" --check; }
if ! out=$(check 2>&1) || [ "$out" != "formatting: 1 files checked" ]; then
    echo "a formatted tree without git: $out"
    exit 1
fi
printf 'int   misplaced ( ) ;\n' >>"$tree/src/Answer.cpp"
if out=$(check 2>&1); then
    echo "a misformatted source passed the check without git: $out"
    exit 1
fi
echo "the check without git found the misformatted source"
