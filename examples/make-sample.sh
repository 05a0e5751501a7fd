#!/usr/bin/env bash
# Regenerates sample.txt: the memo lines below, written in UTF-8 for editing,
# become Shift-JIS with CR LF line ends; "\n" inside a memo becomes the 0x1F
# line break. Keep the data lines in saved order (category code, then as listed).
set -euo pipefail
cd "$(dirname "$0")"
cat <<'MEMOS' | sed 's/\\n/\x1f/g' | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' > sample.txt
"i","SCRT","CLSC","CLAS","MEM1"
"T","シークレット","分類コード","分類名","メモ内容"
"D"," ","　","未分類","分類コードを決めずに書いたメモ"
"D"," ","１","電話番号","山田商店 03-1234-5678\n鈴木さん 090-1111-2222"
"D"," ","あ","仕事","企画会議は月曜日の十時から"
"D","*","あ","仕事","給与振込口座\n○○銀行 本店 普通 1234567"
"D"," ","あ","仕事","出張の精算を忘れずに"
"D"," ","か","買い物","牛乳,卵,食パン,コーヒー豆 200g"
"D"," ","か","買い物","電池 単3 x 4本, 1,280円まで"
"D"," ","よ","予定","歯医者 3日(金) 15:30\n図書館に本を返す\n\n週末はハイキング"
MEMOS
