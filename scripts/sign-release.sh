#!/usr/bin/env bash
# Signs a portable archive for the update feed. Whoever publishes releases keeps the private key
# outside the repository (an offline disk, a secrets store); the app carries only the public key,
# given at configure time: cmake -DMURMURLY_UPDATE_PUBLIC_KEY=<the 44 characters "public" prints>.
#
#   scripts/sign-release.sh keygen KEY.pem     makes a new Ed25519 private key (mode 600) and prints
#                                              its public key
#   scripts/sign-release.sh public KEY.pem     prints the public key (Base64 of its 32 raw bytes)
#   scripts/sign-release.sh sign KEY.pem ARCHIVE URL [NOTES]
#                                              prints the feed, appcast.json, for ARCHIVE published
#                                              at URL: its version (from the archive's metainfo),
#                                              the lowest glibc its program needs, SHA-256 and
#                                              signature, and the release notes
# Publish the archive at URL and the printed feed as "appcast.json" at the root of the website.
set -euo pipefail

usage() { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

public() { openssl pkey -in "$1" -pubout -outform DER | tail -c 32 | base64 -w0; echo; }

json_string() {  # a JSON string literal of $1
  local s=$1
  s=${s//\\/\\\\}; s=${s//\"/\\\"}; s=${s//$'\n'/\\n}; s=${s//$'\t'/\\t}; s=${s//$'\r'/}
  printf '"%s"' "$s"
}

case "${1:-}" in
  keygen)
    [ $# -eq 2 ] || usage
    [ -e "$2" ] && { echo "$2 exists; not overwriting a key" >&2; exit 1; }
    (umask 077 && openssl genpkey -algorithm ed25519 -out "$2")
    public "$2"
    ;;
  public)
    [ $# -eq 2 ] || usage
    public "$2"
    ;;
  sign)
    [ $# -ge 4 ] || usage
    key=$2 archive=$3 url=$4 notes=${5:-}
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    tar -xzf "$archive" -C "$work" --wildcards '*/share/metainfo/com.hushnote.app.metainfo.xml' '*/bin/murmurly'
    version=$(sed -n 's/.*<release[[:space:]][^>]*version="\([^"]*\)".*/\1/p' "$work"/*/share/metainfo/com.hushnote.app.metainfo.xml | head -1)
    [ -n "$version" ] || { echo "no release version in the archive's metainfo" >&2; exit 1; }
    min_glibc=$(objdump -T "$work"/*/bin/murmurly | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
    sha=$(sha256sum "$archive" | cut -d' ' -f1)
    signature=$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$archive" | base64 -w0)
    printf '{\n  "version": %s,\n  "minOS": %s,\n  "url": %s,\n  "sha256": %s,\n  "signature": %s' \
      "$(json_string "$version")" "$(json_string "$min_glibc")" "$(json_string "$url")" "$sha" "$(json_string "$signature")" |
      sed 's/"sha256": \([0-9a-f]*\),/"sha256": "\1",/'
    [ -n "$notes" ] && printf ',\n  "notes": %s' "$(json_string "$notes")"
    printf '\n}\n'
    ;;
  *) usage ;;
esac
