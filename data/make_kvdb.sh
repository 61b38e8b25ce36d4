#!/usr/bin/env bash
# Builds the encrypted kv.db from schema.sql and the seed tables.
# Usage: make_kvdb.sh <output kv.db> <schema.sql> <seed folder>
# Seed files are <Table>.tsv: '#' lines are comments, the first other line names the columns,
# vid and pid are hexadecimal, an empty field is NULL.
set -euo pipefail

output=$1
schema=$2
seed_dir=$3
key='{5C1B7E93-2D46-4A8F-9E03-B7D61F2A4C58}'

sql_value() {
  local column=$1 value=$2
  if [[ -z $value ]]; then
    printf 'NULL'
  elif [[ $column == vid || $column == pid ]]; then
    printf '%d' "$((16#$value))"
  else
    printf "'%s'" "${value//\'/\'\'}"
  fi
}

seed_sql() {
  local file table header line
  local -a columns fields
  for file in "$seed_dir"/*.tsv; do
    table=$(basename "$file" .tsv)
    header=
    while IFS= read -r line || [[ -n $line ]]; do
      [[ -z $line || $line == \#* ]] && continue
      if [[ -z $header ]]; then
        header=$line
        IFS=$'\t' read -r -a columns <<<"$line"
        continue
      fi
      # Tab is white space to read, which would merge empty fields: split on a unit separator.
      IFS=$'\x1f' read -r -a fields <<<"${line//$'\t'/$'\x1f'}"
      local values=() i
      for i in "${!columns[@]}"; do
        values+=("$(sql_value "${columns[$i]}" "${fields[$i]:-}")")
      done
      local IFS=,
      printf 'INSERT INTO %s (%s) VALUES (%s);\n' "$table" "${columns[*]}" "${values[*]}"
    done <"$file"
  done
}

temporary="$output.tmp"
rm -f "$temporary"
{
  printf "PRAGMA key = '%s';\n" "$key"
  printf 'BEGIN;\n'
  cat "$schema"
  seed_sql
  printf 'COMMIT;\n'
} | sqlcipher -bail "$temporary" >/dev/null
mv -f "$temporary" "$output"
