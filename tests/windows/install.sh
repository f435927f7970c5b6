#!/bin/sh
# The Windows install of one architecture, under wine, as make windows left
# it in WINDOWS_DIR:
#   install.sh WINDOWS_DIR VERSION ARCH WINE WORK SAMPLE
#   - both programs carry the project's version, the icon and the manifest
#     (read back from the PE's resources with icoutils' wrestool);
#   - winget's and scoop's manifests name the zip by its SHA-256;
#   - msiexec /i of the MSI puts both programs in Program Files and that
#     folder on the system PATH, where cmd finds them by name from another
#     folder; msiexec /x takes away every file and the PATH entry (read with
#     reg query), leaving the PATH as it was.
set -eu
out=$1 version=$2 arch=$3 wine=$4 work=$5 sample=$6
zip=$out/pageconv-$version-$arch.zip
msi=$out/pageconv-$version-$arch.msi

fail() {
  echo "windows install, $arch: $*" >&2
  exit 1
}

rm -rf "$work" && mkdir -p "$work/unpacked" "$work/elsewhere"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
[ -f "$work/unpacked/pageconv.exe" ] && [ -f "$work/unpacked/flipbook.exe" ] ||
  fail "the zip does not hold the programs at its top: $(ls "$work/unpacked")"

# The version resource's strings are UTF-16: without their zero bytes each
# name runs into its value.
for program in pageconv flipbook; do
  exe=$work/unpacked/$program.exe
  strings=$(wrestool -x --raw --type=version "$exe" | tr -d '\000')
  for field in "FileVersion$version" "ProductVersion$version" "OriginalFilename$program.exe"; do
    case $strings in *"$field"*) ;; *) fail "$program.exe's version information lacks $field" ;; esac
  done
  wrestool -l --type=group_icon "$exe" | grep -q . || fail "$program.exe has no icon"
  wrestool -x --raw --type=24 "$exe" | grep -q '<longPathAware[^>]*>true</longPathAware>' ||
    fail "$program.exe's manifest does not make it long paths aware"
done

sha=$(sha256sum "$zip" | cut -d' ' -f1)
winget=$(grep -A1 "InstallerUrl: .*/pageconv-$version-$arch.zip\$" "$out/pageconv-$version.winget.yaml" |
  sed -n 's/^ *InstallerSha256: //p')
scoop=$(grep -A1 "\"url\": \".*/pageconv-$version-$arch.zip\"" "$out/pageconv.json" |
  sed -n 's/^ *"hash": "\(.*\)"$/\1/p')
[ "$winget" = "$sha" ] || fail "winget's manifest gives $winget for the zip, whose SHA-256 is $sha"
[ "$scoop" = "$sha" ] || fail "scoop's manifest gives $scoop for the zip, whose SHA-256 is $sha"

key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() { "$wine" reg query "$key" /v PATH | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]*SZ *//p'; }
before=$(system_path)
"$wine" msiexec /i "$msi" /qn || fail "msiexec /i failed"
after=$(system_path)
added=${after#"$before;"}
[ "$added" != "$after" ] && [ -n "$added" ] || fail "the install did not append to the system PATH: $after"
folder=$("$wine" winepath.exe -u "$added" | tr -d '\r')
[ -f "$folder/pageconv.exe" ] && [ -f "$folder/flipbook.exe" ] ||
  fail "the PATH's new entry $added holds no programs"
case $added in *'\Program Files'*'\pageconv\') ;; *) fail "installed in $added, not in Program Files" ;; esac

cp "$sample" "$work/elsewhere/life.pag"
(cd "$work/elsewhere" && "$wine" cmd /c "pageconv life.pag" > /dev/null) || fail "pageconv by name failed"
[ -s "$work/elsewhere/life.kdk" ] || fail "pageconv by name wrote no frame file"
(cd "$work/elsewhere" && "$wine" cmd /c "flipbook info life.kdk" > info) || fail "flipbook by name failed"
[ "$(head -n 1 "$work/elsewhere/info" | tr -d '\r')" = "life.kdk: frame file, valid" ] ||
  fail "flipbook by name: $(cat "$work/elsewhere/info")"

"$wine" msiexec /x "$msi" /qn || fail "msiexec /x failed"
[ ! -e "$folder" ] || fail "the uninstall left $(find "$folder")"
# wine's msi takes the entry out but leaves its separator: the PATH is the
# one before, but for a ';' at its end. The ';' is taken away here, as
# Windows' msi does: the next install would append to it an empty entry,
# at which wine's cmd stops looking for a program.
removed=$(system_path)
case $removed in *pageconv*) fail "the uninstall left the PATH entry: $removed" ;; esac
[ "${removed%;}" = "$before" ] || fail "the uninstall changed the PATH from $before to $removed"
"$wine" reg add "$key" /v PATH /t REG_EXPAND_SZ /d "$before" /f > /dev/null
