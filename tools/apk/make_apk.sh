#!/usr/bin/env bash
# Builds a minimal but real APK with Debian's aapt: a manifest with the package, its versions and
# a label (optionally a zh-CN label), and an optional payload file to give the package a size.
# Usage: make_apk.sh OUT.apk PACKAGE VERSION_CODE VERSION_NAME LABEL [ZH_LABEL] [PAYLOAD_BYTES]
set -euo pipefail
out=$1 package=$2 version_code=$3 version_name=$4 label=$5 zh_label=${6:-} payload=${7:-0}
framework=${QUIL_FRAMEWORK_RES:-/usr/share/android-framework-res/framework-res.apk}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/res/values"
xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e "s/'/\\\\'/g" -e 's/"/\\"/g' <<<"$1"; }
cat >"$work/res/values/strings.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<resources><string name="app_name">$(xml_escape "$label")</string></resources>
XML
if [[ -n $zh_label ]]; then
  mkdir -p "$work/res/values-zh-rCN"
  cat >"$work/res/values-zh-rCN/strings.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<resources><string name="app_name">$(xml_escape "$zh_label")</string></resources>
XML
fi
cat >"$work/AndroidManifest.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<manifest xmlns:android="http://schemas.android.com/apk/res/android"
    package="$package" android:versionCode="$version_code" android:versionName="$version_name">
  <uses-sdk android:minSdkVersion="9" android:targetSdkVersion="28"/>
  <application android:label="@string/app_name">
    <activity android:name=".MainActivity">
      <intent-filter>
        <action android:name="android.intent.action.MAIN"/>
        <category android:name="android.intent.category.LAUNCHER"/>
      </intent-filter>
    </activity>
  </application>
</manifest>
XML
mkdir -p "$work/assets"
if ((payload > 0)); then
  head -c "$payload" /dev/urandom >"$work/assets/payload.bin"
fi
mkdir -p "$(dirname "$out")"
aapt package -f -M "$work/AndroidManifest.xml" -S "$work/res" -A "$work/assets" -I "$framework" -F "$out.tmp"
mv -f "$out.tmp" "$out"
