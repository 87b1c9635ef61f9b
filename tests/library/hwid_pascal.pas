{ The documented Pascal declarations in use: the HWID, the version, the record, the mask of
  changed facts and a code's name. }
program hwid_pascal;

{$MODE DELPHI}

uses TarnikHWID;

var
  hwid: array[0..TARNIK_HWID_BUFFER_SIZE - 1] of AnsiChar;
  error: TTarnikHWIDError;
  json: PAnsiChar;
  code: Integer;
  changed: Cardinal;
begin
  code := tarnik_hwid_get(@hwid[0], SizeOf(hwid), @error);
  if code <> TARNIK_HWID_OK then
  begin
    WriteLn('failed ', code, ' ', PAnsiChar(@error.message[0]));
    Halt(1);
  end;
  WriteLn(PAnsiChar(@hwid[0]));
  WriteLn(tarnik_hwid_version);
  if tarnik_hwid_get(@hwid[0], 32, nil) <> TARNIK_HWID_E_BUFFER_TOO_SMALL then
    Halt(2);
  json := nil;
  code := tarnik_hwid_record(@json, @error);
  if (code <> TARNIK_HWID_OK) or (json = nil) then
    Halt(3);
  code := tarnik_hwid_against(json, Length(json), nil, @error);
  if code <> TARNIK_HWID_OK then
    Halt(4);
  changed := 77;
  if (tarnik_hwid_against_facts(json, Length(json), @changed, @error) <> TARNIK_HWID_OK) or (changed <> 0) then
    Halt(5);
  if tarnik_hwid_compare_facts(json, Length(json), '{', 1, @changed, @error) <> TARNIK_HWID_E_RECORD then
    Halt(6);
  tarnik_hwid_free(json);
  WriteLn(tarnik_hwid_code_name(TARNIK_HWID_E_NO_ADAPTER));
end.
