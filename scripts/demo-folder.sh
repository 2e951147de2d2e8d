#!/usr/bin/env bash
# Writes a folder of sample KELD files for the viewer: different titles and
# lengths, one whose declared length does not match its audio, one mono, one
# with attached documents, and one at 44.1 kHz that the viewer does not list;
# for keld check one commercial that keeps every delivery rule and three that
# break one each (too loud, no silence at the head, expired).
# Usage: scripts/demo-folder.sh FOLDER   (needs build/bin/keld)
set -euo pipefail
folder=${1:?usage: scripts/demo-folder.sh FOLDER}
keld="$(cd "$(dirname "$0")/.." && pwd)/build/bin/keld"
mkdir -p "$folder"
rm -f "$folder"/*.wav "$folder"/*.WAV "$folder"/*.bwf
docs=$(mktemp -d)
trap 'rm -rf "$docs"' EXIT
printf '%%PDF-1.4\n%% demo\n' > "$docs/番組確認書.pdf"
printf '放送日,枠\r\n2026/12/15,朝\r\n' > "$docs/放送枠.csv"

"$keld" make-sample "$folder/CM01 おでん 15秒.wav" --seconds 15 \
  --field "ClientName=みなと食品株式会社" --field "CMTitle=みなとのおでん　冬の新商品" --field "ItemNumber=DEMO-01" --field "CMLength=15" \
  --field "Limitation=2027/03/31" --pdf "$docs/番組確認書.pdf" --csv "$docs/放送枠.csv" >/dev/null
"$keld" make-sample "$folder/CM02 家電 20秒.wav" --seconds 20 \
  --field "ClientName=ひかり電機" --field "CMTitle=年末大感謝セール" --field "ItemNumber=DEMO-02" --field "CMLength=20" >/dev/null
"$keld" make-sample "$folder/CM03 保険 30秒.wav" --seconds 30 \
  --field "ClientName=あおぞら保険" --field "CMTitle=ご家族の安心プラン" --field "ItemNumber=DEMO-03" --field "CMLength=30" \
  --field "ADComment=年末年始は差し替えなし" >/dev/null
# Declares 20 seconds but holds 15: the viewer shows its length in red.
"$keld" make-sample "$folder/CM04 旅行 尺違い.wav" --seconds 15 \
  --field "ClientName=さくら旅行" --field "CMTitle=冬の温泉めぐり" --field "ItemNumber=DEMO-04" --field "CMLength=20" >/dev/null
"$keld" make-sample "$folder/CM05 ラジオ モノラル.wav" --seconds 10 --channels 1 \
  --field "ClientName=みなと食品株式会社" --field "CMTitle=お歳暮ギフト" --field "ItemNumber=DEMO-05" --field "CMLength=10" >/dev/null
# 44.1 kHz: not listed.
"$keld" make-sample "$folder/CM06 44k.wav" --seconds 15 --rate 44100 \
  --field "ClientName=規定外" --field "CMTitle=44.1 kHz の素材" --field "CMLength=15" >/dev/null
# The delivery rules: -24 LKFS, 0.2 s of silence inside the marks at each end.
"$keld" make-sample "$folder/CM07 納品基準どおり.wav" --seconds 15 --gain -8.6 --pad 0.2 \
  --field "ClientName=みなと食品株式会社" --field "CMTitle=春の新生活" --field "ItemNumber=DEMO-07" \
  --field "Limitation=2030/03/31" >/dev/null
"$keld" make-sample "$folder/CM08 音量過大.wav" --seconds 15 --gain -2 --pad 0.2 \
  --field "ClientName=ひかり電機" --field "CMTitle=決算セール" --field "ItemNumber=DEMO-08" \
  --field "Limitation=2030/03/31" >/dev/null
# The standby mark where the jingle starts (0.5 s lead-in + 0.2 s pad): no head silence.
"$keld" make-sample "$folder/CM09 頭無音なし.wav" --seconds 15 --gain -8.6 --pad 0.2 --cue "BC\$STANDBY=33600" \
  --field "ClientName=あおぞら保険" --field "CMTitle=学資プラン" --field "ItemNumber=DEMO-09" --field "CMLength=14.8" \
  --field "Limitation=2030/03/31" >/dev/null
"$keld" make-sample "$folder/CM10 期限切れ.wav" --seconds 15 --gain -8.6 --pad 0.2 \
  --field "ClientName=さくら旅行" --field "CMTitle=夏の高原" --field "ItemNumber=DEMO-10" \
  --field "Limitation=2025/09/30" >/dev/null
echo "$folder"
