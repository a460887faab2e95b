#!/usr/bin/env bash
# Makes the binary files of the sample project from their sources in this folder:
#   letter.doc   from letter.fodt   (LibreOffice Writer)
#   figures.xls  from figures.csv   (LibreOffice Calc)
#   slides.ppt   from slides.fodp   (LibreOffice Impress)
#   photo.png, chart.jpg            (Ghostscript drawing a page of text)
# notes.txt and web/page.html are sources as they are. The files made are kept in the
# repository, so the sample ships with the program; run this again after changing a source.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
office() {  # office ARGUMENTS... : one LibreOffice conversion into the work folder
  soffice -env:UserInstallation="file://$work/profile" --headless "$@" --outdir "$work" >/dev/null 2>&1
}
office --convert-to doc "$here/letter.fodt"
office --infilter=CSV:44,34,76 --convert-to xls "$here/figures.csv"
office --convert-to ppt "$here/slides.fodp"
cp "$work/letter.doc" "$work/figures.xls" "$work/slides.ppt" "$here/"

# An image with one line of text: DEVICE, WIDTHxHEIGHT, output, background r g b, text.
image() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE="$1" -r72 -g"$2" -o "$3" \
     -c "$4 setrgbcolor clippath fill 0 setgray /Helvetica-Bold findfont 32 scalefont setfont" \
     -c "24 48 moveto ($5) show showpage"
}
image png16m 480x320 "$here/photo.png" "0.65 0.82 1" "Sample photo"
image jpeg 320x480 "$here/chart.jpg" "1 0.85 0.6" "Sample chart"
echo "Sample files made in $here"
