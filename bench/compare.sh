#!/bin/sh
# compare.sh BUILD_DIR [PAGE]: extract-links and ripgrep over the same page,
# one after the other, and the extractor benchmark on one core.
# BUILD_DIR holds extract-links, genpage and extractor_bench; PAGE is made
# with genpage (100 MiB) when it does not exist.
set -eu
build=$1
page=${2:-/tmp/linkgrab-bench-page.html}
[ -f "$page" ] || "$build/genpage" "$page"
cat "$page" >/dev/null # into the page cache, for both

echo "== extract-links (read, page text, extract, sort, print)"
/usr/bin/time -f "total %e s, max RSS %M KiB" taskset -c 0 "$build/extract-links" --time "$page" | wc -l

echo "== rg -o -i"
pattern='(src|href)\s*=\s*("[^"]*"|'"'"'[^'"'"']*'"'"'|[^ >]+)'
LC_ALL=C /usr/bin/time -f "total %e s, max RSS %M KiB" taskset -c 0 rg -o -i --no-filename "$pattern" "$page" | wc -l

echo "== extractor alone"
LINKGRAB_BENCH_PAGE="$page" taskset -c 0 "$build/extractor_bench" --benchmark_filter='findLinks|extractLinks' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
