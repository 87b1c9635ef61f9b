{ The documented Pascal declarations in use: the HWID, the version and the record. }
program hwid_pascal;

{$MODE DELPHI}

uses TarnikHWID;

var
  hwid: array[0..TARNIK_HWID_BUFFER_SIZE - 1] of AnsiChar;
  error: TTarnikHWIDError;
  json: PAnsiChar;
  code: Integer;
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
  tarnik_hwid_free(json);
  if code <> TARNIK_HWID_OK then
    Halt(4);
end.
