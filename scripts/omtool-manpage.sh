#!/usr/bin/env bash
# Writes omtool's manual page from its own --help texts: help2man reads the main help, the
# sections of tools/omtool/omtool.h2m (description, exit status, examples) are added, and one
# COMMANDS section gives each subcommand's help. The page is written gzip-compressed, as Debian
# installs manual pages.
#   usage: omtool-manpage.sh OMTOOL H2M_FILE OUTPUT.1.gz
set -euo pipefail
omtool="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
h2m="$2"
output="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The program runs as "omtool" so that the usage lines name it so, not its build path.
mkdir "$work/bin"
ln -s "$omtool" "$work/bin/omtool"
export PATH="$work/bin:$PATH"

# Each subcommand's help, set as it prints (a roff no-fill block), under its name.
{
    cat "$h2m"
    printf '\n[COMMANDS]\n'
    omtool --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && $1 != "" {print $1}' |
        while read -r command; do
            printf '.SS %s\n.nf\n' "$command"
            omtool "$command" --help | sed -e '1a\\' -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\&'/"
            printf '.fi\n'
        done
} > "$work/omtool.h2m"

help2man --no-info --include="$work/omtool.h2m" --section=1 --source="OMBase" \
    --manual="User Commands" --version-string="$(omtool --version | awk '{print $NF}')" \
    --output="$work/omtool.1" omtool
# help2man stamps the page with the current month; SOURCE_DATE_EPOCH, when set, fixes it so
# that the build is reproducible.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    date="$(date -u -d "@$SOURCE_DATE_EPOCH" '+%B %Y')"
    sed -i "s/^\(\.TH [^\"]*\"[^\"]*\" \)\"[^\"]*\"/\1\"$date\"/" "$work/omtool.1"
fi
gzip -9 -n -c "$work/omtool.1" > "$output"
