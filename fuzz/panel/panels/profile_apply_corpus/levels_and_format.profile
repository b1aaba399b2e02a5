<Profile Name="UserDefine">
  <Endpoint Name="Headphone" DataFlow="Out">
    <ApoEffect Name="HeadPhoneVol">
      <Property Name="VolumeControl" Value="-12.500000" UIName="" ValueType="" Args="1" ArgsType="" />
    </ApoEffect>
    <ApoEffect Name="HeadPhoneSamplingRate">
      <Property Name="DevSampleRateControl" Value="96000" UIName="" ValueType="" Args="" ArgsType="" />
      <Property Name="DevBitDepthControl" Value="24" UIName="" ValueType="" Args="" ArgsType="" />
    </ApoEffect>
    <ApoEffect Name="HeadPhoneVirtual">
      <Property Name="" Value="1" UIName="__Manual" ValueType="" Args="" ArgsType="" />
    </ApoEffect>
  </Endpoint>
</Profile>
