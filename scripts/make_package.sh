#!/usr/bin/env bash
# Builds the signed Linux software package the update server publishes, from a built program folder:
#   scripts/make_package.sh [--program-dir DIR] [--out DIR] [--models "CODES"] [--sign-tool PATH] SECRET_KEY
# Writes, under the output folder (default build/publish), ready to copy to the server's root:
#   Software/Quorin/Quorin_Linux_<version>.<build>.tar.gz   the program folder (VERSION at its top)
#   Software/Quorin/Quorin_Linux_<version>.<build>.tar.gz.sig   its Ed25519 signature
#   update.xml   every "model" element gets sw_version, sw_subversion and file_size of this package
#                (other attributes, such as fw_version, are kept); --models adds elements for codes
#                not there yet (fw_version 0.00: no firmware offered).
# The version and build come from the folder's VERSION file ("1.00.76"). Links in the folder are
# stored as the files they point to (the updater refuses links); the test programs are left out.
# The secret key is only handed to orvik-sign by its path; it is never printed or copied.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
program_dir="$root/build/release/bin"
out_dir="$root/build/publish"
models=""
sign_tool=""
secret=""

usage() {
  echo "usage: $0 [--program-dir DIR] [--out DIR] [--models \"CODES\"] [--sign-tool PATH] SECRET_KEY" >&2
  exit 2
}
fail() { echo "make_package: $*" >&2; exit 1; }

while [ $# -gt 0 ]; do
  case "$1" in
    --program-dir) [ $# -ge 2 ] || usage; program_dir=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out_dir=$2; shift 2 ;;
    --models) [ $# -ge 2 ] || usage; models=$2; shift 2 ;;
    --sign-tool) [ $# -ge 2 ] || usage; sign_tool=$2; shift 2 ;;
    --) shift; [ $# -eq 1 ] || usage; secret=$1; shift ;;
    -*) usage ;;
    *) [ -z "$secret" ] || usage; secret=$1; shift ;;
  esac
done
[ -n "$secret" ] || usage
[ -f "$secret" ] || fail "no secret key file at the given path"
[ -d "$program_dir" ] || fail "no program folder $program_dir"
for code in $models; do
  [[ "$code" =~ ^[0-9]{1,6}$ ]] || fail "not a model code: $code"
done
if [ -z "$sign_tool" ]; then
  if [ -x "$program_dir/orvik-sign" ]; then sign_tool="$program_dir/orvik-sign"; else sign_tool=orvik-sign; fi
fi
command -v "$sign_tool" > /dev/null || fail "orvik-sign not found (use --sign-tool)"
command -v python3 > /dev/null || fail "python3 is needed to write update.xml"

program_dir=$(cd "$program_dir" && pwd -P)
secret_real=$(readlink -f -- "$secret")
# A key inside the folder would be published with the program.
case "$secret_real/" in
  "$program_dir"/*) fail "the secret key lies inside the program folder; keep it elsewhere" ;;
esac

# "1.00.76": version 1.00, build 76. The file name carries the version to two places and the build
# as the last number, which only works for builds 0 to 99 (build 100 of 1.00 would read as 1.01).
read -r version_text < "$program_dir/VERSION" || fail "the program folder holds no VERSION"
[[ "$version_text" =~ ^([0-9]{1,4})\.([0-9]{2})\.([0-9]{1,9})$ ]] ||
  fail "VERSION is not of the form 1.00.76: $version_text"
sw_version="$((10#${BASH_REMATCH[1]})).${BASH_REMATCH[2]}"
build=$((10#${BASH_REMATCH[3]}))
[ "$build" -le 99 ] || fail "build number $build: the update versions take builds 0 to 99 only"

name="Quorin_Linux_${sw_version}.${build}.tar.gz"
mkdir -p "$out_dir/Software/Quorin"
out_dir=$(cd "$out_dir" && pwd -P)
package="$out_dir/Software/Quorin/$name"

# Everything but the test programs, links followed; only plain files and folders may go in.
odd=$(cd "$program_dir" && find -L . -mindepth 1 -path './test_*' -prune -o ! -type f ! -type d -print -quit)
[ -z "$odd" ] || fail "the program folder holds something that is neither a file nor a folder: $odd"
tmp="$package.part"
trap 'rm -f -- "$tmp" "$tmp.sig" "$out_dir/update.xml.part"' EXIT
(cd "$program_dir" && find -L . -mindepth 1 -path './test_*' -prune -o -print0 | LC_ALL=C sort -z |
  tar --create --file=- --no-recursion --dereference --owner=0 --group=0 --numeric-owner \
      --format=gnu --null --files-from=-) |
  gzip -9 -n > "$tmp"
size=$(stat -c %s "$tmp")

# Signed and checked before anything is put in place, so a failure leaves the last package as it was.
"$sign_tool" sign "$secret_real" "$tmp" "$tmp.sig" || fail "signing failed"
# The packaged program checks its next update with its own public key: make sure they match.
if [ -f "$program_dir/update_key.pub" ]; then
  "$sign_tool" verify "$program_dir/update_key.pub" "$tmp" "$tmp.sig" > /dev/null ||
    fail "the signature does not match the program folder's update_key.pub"
else
  echo "make_package: warning: the program folder holds no update_key.pub; the installed program will apply no update" >&2
fi
python3 - "$out_dir/update.xml" "$sw_version" "$build" "$size" $models <<'EOF'
import os, sys
import xml.etree.ElementTree as ET
path, sw_version, build, size, codes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
if os.path.exists(path):
    tree = ET.parse(path)
else:
    tree = ET.ElementTree(ET.Element("update"))
root = tree.getroot()
present = {m.get("code", "").strip() for m in root.findall("model")}
for code in codes:
    if str(int(code)) not in present:
        present.add(str(int(code)))
        ET.SubElement(root, "model", {"code": str(int(code)), "fw_version": "0.00"})
if not root.findall("model"):
    sys.exit("make_package: update.xml names no model: give the codes with --models")
for m in root.findall("model"):
    m.set("sw_version", sw_version)
    m.set("sw_subversion", build)
    m.set("file_size", size)
ET.indent(tree)
tree.write(path + ".part", encoding="utf-8", xml_declaration=True)
EOF
mv -f "$tmp.sig" "$package.sig"
mv -f "$tmp" "$package"
mv -f "$out_dir/update.xml.part" "$out_dir/update.xml"

echo "$package ($size bytes), its .sig and $out_dir/update.xml are ready to publish"
